# Sourced by the shell tests: rippled_grid SIDE [DECIMALS] prints a rippled grid of SIDE x SIDE
# vertices, 2 (SIDE - 1)^2 triangles (every second one red), in the input format, the integer
# coordinates written with DECIMALS zero decimals (default none): the same triangles in a longer
# file.
rippled_grid() {
  awk -v n="$1" -v decimals="${2:-0}" 'BEGIN {
    c = "%." decimals "f"
    corners = c " " c " " c " " c " " c " " c " " c " " c " " c
    for (i = 0; i < n - 1; i++) for (j = 0; j < n - 1; j++) {
      z1 = (7 * i + 3 * j) % 11; z2 = (7 * (i + 1) + 3 * j) % 11
      z3 = (7 * i + 3 * (j + 1)) % 11; z4 = (7 * (i + 1) + 3 * (j + 1)) % 11
      printf corners "\n", i, j, z1, i + 1, j, z2, i, j + 1, z3
      printf corners " 1 0 0\n", i + 1, j, z2, i + 1, j + 1, z4, i, j + 1, z3
    }
  }'
}
