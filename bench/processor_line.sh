# Sourced by the benchmark scripts. processor_line: one line naming this machine's processor (the
# first model name of /proc/cpuinfo), the count of processors (nproc) and whether the flags of
# /proc/cpuinfo show AVX2 and AVX-512 (avx512f), which decide the corner sums' kernel.
processor_line() {
  local model flags avx2=no avx512=no
  model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
  flags=" $(awk -F': ' '/^flags/ { print $2; exit }' /proc/cpuinfo) "
  [[ $flags == *" avx2 "* ]] && avx2=yes
  [[ $flags == *" avx512f "* ]] && avx512=yes
  echo "Processor: ${model:-unknown}, $(nproc) processors (nproc), AVX2 $avx2, AVX-512 $avx512" \
    "(/proc/cpuinfo flags)"
}
