/* The three fixed entries of the examples, made the same way by the C and
 * the C++ example (and written to files on request, so that the korvanth
 * program can pack the same bytes). Plain C99, also valid C++. */
#ifndef KORVANTH_EXAMPLE_INPUTS_H
#define KORVANTH_EXAMPLE_INPUTS_H

#include <stddef.h>
#include <stdio.h>

enum { EXAMPLE_ENTRIES = 3, EXAMPLE_CAPACITY = 8192 };

static const char* const example_names[EXAMPLE_ENTRIES] = {"a.txt", "b.bin", "c.txt"};

/* Fills `out` (EXAMPLE_CAPACITY bytes) with entry `which` and returns its
 * length: two texts and 4096 pseudo-random bytes. */
static size_t example_input(int which, unsigned char* out) {
  size_t n = 0;
  int i;
  if (which == 1) {
    unsigned long seed = 12345;
    for (i = 0; i < 4096; ++i) {
      seed = (seed * 1103515245ul + 12345ul) & 0xfffffffful;
      out[n++] = (unsigned char)(seed >> 23);
    }
    return n;
  }
  for (i = 0; i < 60; ++i) {
    char line[128];
    int length = which == 0
        ? snprintf(line, sizeof line, "Line %d: the quick brown fox jumps over the lazy dog.\n", i + 1)
        : snprintf(line, sizeof line, "%d green bottles hanging on the wall, and one may fall.\n", 60 - i);
    int k;
    for (k = 0; k < length && n < EXAMPLE_CAPACITY; ++k) out[n++] = (unsigned char)line[k];
  }
  return n;
}

/* Writes the three entries as files into `folder`; 0 on success. */
static int example_write_inputs(const char* folder) {
  unsigned char data[EXAMPLE_CAPACITY];
  int which;
  for (which = 0; which < EXAMPLE_ENTRIES; ++which) {
    char path[4096];
    size_t n = example_input(which, data);
    FILE* file;
    snprintf(path, sizeof path, "%s/%s", folder, example_names[which]);
    file = fopen(path, "wb");
    if (file == NULL) return -1;
    if (fwrite(data, 1, n, file) != n) {
      fclose(file);
      return -1;
    }
    if (fclose(file) != 0) return -1;
  }
  return 0;
}

#endif
