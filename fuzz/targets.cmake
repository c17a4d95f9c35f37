# Sets glamber_fuzz_targets: the fuzz targets that are not readers, then one for each reader of
# the readers' table (src/formats/readers.def), in its order. Each is fuzz/<target>.cc with its
# seeds in fuzz/corpus/<target>/. scripts/fuzz.sh reads the line that sets
# glamber_fuzz_other_targets as it stands: keep it on one line.
set(glamber_reader_table ${PROJECT_SOURCE_DIR}/src/formats/readers.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${glamber_reader_table})
file(STRINGS ${glamber_reader_table} glamber_reader_entries REGEX "^READER\\(")
set(glamber_fuzz_other_targets fuzz_conversion fuzz_import_stream fuzz_texture)
set(glamber_fuzz_targets ${glamber_fuzz_other_targets})
foreach(entry IN LISTS glamber_reader_entries)
  string(REGEX MATCH "fuzz_[a-z_]+" target "${entry}")
  if(NOT target)
    message(FATAL_ERROR "${glamber_reader_table}: no fuzz target in \"${entry}\"")
  endif()
  list(APPEND glamber_fuzz_targets ${target})
endforeach()
