/* Korvanth's C interface in use: a buffer packed and unpacked, then an
 * archive of three entries built in memory, read back and checked, and
 * written to the file given on the command line.
 *
 *   round_trip ARCHIVE [FOLDER]
 *
 * FOLDER, when given, also gets the three entries as files (a.txt, b.bin,
 * c.txt), so that `korvanth -1 ARCHIVE a.txt b.bin c.txt` there packs the
 * same bytes. Exit status 0 when every check passed. */
#include <korvanth/korvanth.h>

#include <stdio.h>
#include <string.h>

#include "example_inputs.h"

static unsigned char inputs[EXAMPLE_ENTRIES][EXAMPLE_CAPACITY];
static size_t sizes[EXAMPLE_ENTRIES];

static int fail(const korvanth_ctx* ctx, const char* what, korvanth_status status) {
  fprintf(stderr, "round_trip: %s: %s (%s)\n", what, korvanth_status_string(status), korvanth_last_message(ctx));
  return 1;
}

/* Called for each extracted entry: compares it with the entry of that name. */
static int check_entry(void* user, const char* name, const void* data, size_t size) {
  int* seen = (int*)user;
  int which;
  for (which = 0; which < EXAMPLE_ENTRIES; ++which) {
    if (strcmp(name, example_names[which]) == 0) break;
  }
  if (which == EXAMPLE_ENTRIES || size != sizes[which] || (size > 0 && memcmp(data, inputs[which], size) != 0)) {
    fprintf(stderr, "round_trip: entry %s differs\n", name);
    return 1; /* stop */
  }
  ++*seen;
  return 0;
}

int main(int argc, char** argv) {
  korvanth_ctx* ctx;
  korvanth_status status;
  void* packed = NULL;
  size_t packed_size = 0;
  void* unpacked = NULL;
  size_t unpacked_size = 0;
  void* archive = NULL;
  size_t archive_size = 0;
  int seen = 0;
  int which;
  int result = 1;
  FILE* file;

  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: round_trip ARCHIVE [FOLDER]\n");
    return 2;
  }
  for (which = 0; which < EXAMPLE_ENTRIES; ++which) sizes[which] = example_input(which, inputs[which]);
  if (argc == 3 && example_write_inputs(argv[2]) != 0) {
    fprintf(stderr, "round_trip: cannot write the inputs into %s\n", argv[2]);
    return 1;
  }

  ctx = korvanth_create();
  if (ctx == NULL) return 1;
  if ((status = korvanth_set_level(ctx, 1)) != KORVANTH_OK) {
    result = fail(ctx, "level", status);
    goto done;
  }

  /* One buffer there and back. */
  status = korvanth_compress(ctx, inputs[0], sizes[0], "a.txt", &packed, &packed_size);
  if (status != KORVANTH_OK) {
    result = fail(ctx, "compress", status);
    goto done;
  }
  status = korvanth_decompress(ctx, packed, packed_size, &unpacked, &unpacked_size);
  if (status != KORVANTH_OK) {
    result = fail(ctx, "decompress", status);
    goto done;
  }
  if (unpacked_size != sizes[0] || memcmp(unpacked, inputs[0], sizes[0]) != 0) {
    fprintf(stderr, "round_trip: the buffer came back different\n");
    goto done;
  }
  printf("buffer: %zu bytes in %zu, back identical\n", sizes[0], packed_size);

  /* An archive of three entries (their bytes stay ours until finish). */
  for (which = 0; which < EXAMPLE_ENTRIES; ++which) {
    status = korvanth_archive_add(ctx, example_names[which], inputs[which], sizes[which]);
    if (status != KORVANTH_OK) {
      result = fail(ctx, "add", status);
      goto done;
    }
  }
  status = korvanth_archive_finish(ctx, &archive, &archive_size);
  if (status != KORVANTH_OK) {
    result = fail(ctx, "finish", status);
    goto done;
  }
  status = korvanth_archive_extract(ctx, archive, archive_size, check_entry, &seen);
  if (status != KORVANTH_OK || seen != EXAMPLE_ENTRIES) {
    result = fail(ctx, "extract", status);
    goto done;
  }
  printf("archive: %d entries in %zu bytes, back identical\n", seen, archive_size);

  file = fopen(argv[1], "wb");
  if (file != NULL) {
    int written = fwrite(archive, 1, archive_size, file) == archive_size;
    if (fclose(file) == 0 && written) result = 0;
  }
  if (result != 0) fprintf(stderr, "round_trip: cannot write %s\n", argv[1]);

done:
  korvanth_free_buffer(packed);
  korvanth_free_buffer(unpacked);
  korvanth_free_buffer(archive);
  korvanth_free(ctx);
  return result;
}
