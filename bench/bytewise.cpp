// Reference for the benchmark: the conversion done one byte per read and per
// write through the C library, the plainest way to write it.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) return 1;
  for (int c; (c = std::fgetc(in)) != EOF;) std::fputc(255 - c, out);
  return std::ferror(in) || std::fclose(out) != 0;
}
