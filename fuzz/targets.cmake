# Sets glamber_fuzz_targets: the fuzz target of the whole conversion, then one for each reader of
# the readers' table (src/formats/readers.def), in its order, then the texture path's
# (fuzz_texture: image decoding and sampling, which no reader of the table stands for). Each is
# fuzz/<target>.cc with its seeds in fuzz/corpus/<target>/.
set(glamber_reader_table ${PROJECT_SOURCE_DIR}/src/formats/readers.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${glamber_reader_table})
file(STRINGS ${glamber_reader_table} glamber_reader_entries REGEX "^READER\\(")
set(glamber_fuzz_targets fuzz_conversion)
foreach(entry IN LISTS glamber_reader_entries)
  string(REGEX MATCH "fuzz_[a-z_]+" target "${entry}")
  if(NOT target)
    message(FATAL_ERROR "${glamber_reader_table}: no fuzz target in \"${entry}\"")
  endif()
  list(APPEND glamber_fuzz_targets ${target})
endforeach()
list(APPEND glamber_fuzz_targets fuzz_texture)
