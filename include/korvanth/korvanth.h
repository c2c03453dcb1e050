/* Korvanth's C interface: compression of a buffer into a one-entry archive
 * and back, and archives of several entries built from and read into memory.
 * It is a thin layer over the C++ interface of korvanth.hpp and writes and
 * reads the same archives as the korvanth program.
 *
 * Usable from C99 and C++. Nothing here prints, exits, or lets an exception
 * out: every call that can fail returns a korvanth_status, and
 * korvanth_last_message() tells what failed.
 *
 * Threads: a korvanth_ctx holds the settings, the last message and the
 * pending entries of one archive. Use each context from one thread at a
 * time; any number of contexts may work at once in one process, each on its
 * own thread. Every call that codes builds its own model tables (about 50 MB
 * at level 0, doubling with each level) and frees them before it returns.
 *
 * Buffers that the library returns are allocated with malloc(); free them
 * with korvanth_free_buffer() (or free()).
 */
#ifndef KORVANTH_KORVANTH_H
#define KORVANTH_KORVANTH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The outcome of a call. The values up to KORVANTH_STOPPED are those of
 * korvanth::Status in the same order. */
typedef enum korvanth_status {
  KORVANTH_OK = 0,
  KORVANTH_INVALID_ARGUMENT,      /* a level outside 0..9, a NULL pointer, a name an archive cannot hold */
  KORVANTH_NOT_AN_ARCHIVE,        /* the data does not begin with an archive header */
  KORVANTH_DAMAGED,               /* the header or the coded stream is damaged or cut short */
  KORVANTH_CHECKSUM_MISMATCH,     /* an entry decoded to other bytes than were packed */
  KORVANTH_DICTIONARY_MISMATCH,   /* the archive was made with another dictionary than the one at hand */
  KORVANTH_DICTIONARY_UNREADABLE, /* the dictionary file cannot be opened or read */
  KORVANTH_BAD_CODEWORD,          /* the stream names a word the dictionary does not hold */
  KORVANTH_OUT_OF_MEMORY,         /* a table or buffer could not be allocated */
  KORVANTH_READ_FAILED,           /* reading the input failed */
  KORVANTH_INPUT_CHANGED,         /* an entry's bytes changed while it was packed */
  KORVANTH_WRITE_FAILED,          /* the output could not be written */
  KORVANTH_TOO_LARGE,             /* an entry or the archive's total passes the 2 GB limit of the format */
  KORVANTH_STOPPED,               /* the caller's callback asked the run to stop */
  KORVANTH_INTERNAL_ERROR         /* an unexpected failure inside the library (C interface only) */
} korvanth_status;

/* Settings, the message of the last failed call and the entries of the
 * archive being built. Opaque; made by korvanth_create(). */
typedef struct korvanth_ctx korvanth_ctx;

/* A new context with the default settings: level 0, no x86 filter, the
 * default dictionary (the installed share/korvanth/tindra.dic when it is
 * there, else tindra.dic beside the running executable). NULL when memory
 * runs out. */
korvanth_ctx* korvanth_create(void);

/* Frees the context and the list of pending entries (not their data, which
 * belongs to the caller). NULL is allowed. */
void korvanth_free(korvanth_ctx* ctx);

/* The memory level of archives written from now on, 0..9 (0 by default):
 * about 50 MB at 0, each level doubles the tables and codes a little
 * better. KORVANTH_INVALID_ARGUMENT and no change outside 0..9. Reading
 * takes the level from the archive. */
korvanth_status korvanth_set_level(korvanth_ctx* ctx, int level);

/* The archive format written from now on: 1 (the default, readable by
 * every version) or 2 (mends what format 1 gets wrong on large inputs: a
 * history sized by the level, 64-bit sizes, a JPEG detection that ends on
 * a false start; always carries the checks; readable from this version
 * on). KORVANTH_INVALID_ARGUMENT and no change for any other value. Reading
 * recognises both formats by themselves. */
korvanth_status korvanth_set_format(korvanth_ctx* ctx, int format);

/* Non-zero: archives written from now on pass every entry of 3 bytes or
 * more through the x86 CALL/JMP filter (as the program's -Ne). Zero by
 * default. */
korvanth_status korvanth_set_executable_filter(korvanth_ctx* ctx, int enabled);

/* The dictionary file of the text transform for writing and reading, or
 * NULL for the default one (see korvanth_create()). The path is copied. An
 * unreadable file is reported by the first call that needs it, as
 * KORVANTH_DICTIONARY_UNREADABLE. */
korvanth_status korvanth_set_dictionary(korvanth_ctx* ctx, const char* path_or_null);

/* A short fixed English text for `status`, e.g. "damaged archive"; never
 * NULL. */
const char* korvanth_status_string(korvanth_status status);

/* What the context's last failed call reported, e.g. "its header is
 * damaged"; "" when the last call succeeded. Valid until the next call with
 * this context. Never NULL (also for a NULL context). */
const char* korvanth_last_message(const korvanth_ctx* ctx);

/* Packs the `n` bytes at `src` as a one-entry archive whose entry is called
 * `name` (the same bytes as the korvanth program writes for that file under
 * that name with the same settings). On success *out holds the archive and
 * *out_size its length; on failure *out is NULL and *out_size 0. `src` may
 * be NULL when `n` is 0. */
korvanth_status korvanth_compress(korvanth_ctx* ctx, const void* src, size_t n, const char* name, void** out,
                                  size_t* out_size);

/* Unpacks the single entry of the one-entry archive of `n` bytes at
 * `archive` into a new buffer: *out and *out_size, which on failure are NULL
 * and 0. An archive of more or fewer entries gives
 * KORVANTH_INVALID_ARGUMENT; damaged data gives a non-OK status, never
 * wrong bytes. The result buffer of an empty entry is a valid pointer to
 * free, with *out_size 0. */
korvanth_status korvanth_decompress(korvanth_ctx* ctx, const void* archive, size_t n, void** out, size_t* out_size);

/* Frees a buffer returned by this library. NULL is allowed. */
void korvanth_free_buffer(void* buffer);

/* Adds an entry of `n` bytes at `data` under `name` to the archive that
 * korvanth_archive_finish() writes next. The name is copied; the data is
 * not: it must stay unchanged until korvanth_archive_finish() returns.
 * Names are paths with '/' between folders, non-empty, without control
 * bytes other than TAB. The archive stores its entries in the order that
 * codes best, as the korvanth program does: by the text detection's verdict,
 * text first, and entries of the same verdict in the order added. */
korvanth_status korvanth_archive_add(korvanth_ctx* ctx, const char* name, const void* data, size_t n);

/* Writes the archive of every entry added since the last finish into a new
 * buffer (*out, *out_size; NULL and 0 on failure) with the context's
 * settings, then forgets the entries, whether it succeeded or not. */
korvanth_status korvanth_archive_finish(korvanth_ctx* ctx, void** out, size_t* out_size);

/* Called by korvanth_archive_extract() with each entry's name and bytes
 * (`data` valid only during the call; not NUL-terminated; may be NULL when
 * `size` is 0). Return 0 to go on, non-zero to stop the extraction. */
typedef int (*korvanth_entry_fn)(void* user, const char* name, const void* data, size_t size);

/* Decodes every entry of the archive of `n` bytes at `archive` in the
 * archive's order and hands each one that decoded whole and matched its
 * check to `fn`, with `user` as its first argument. An entry that does not
 * decode to the packed bytes is not handed over; the run goes on with the
 * next one and ends with the first failure's status. The end of the coded
 * stream is checked after the last entry, so trust what `fn` received only
 * when the call returns KORVANTH_OK. KORVANTH_STOPPED when `fn` returned
 * non-zero. */
korvanth_status korvanth_archive_extract(korvanth_ctx* ctx, const void* archive, size_t n, korvanth_entry_fn fn,
                                         void* user);

#ifdef __cplusplus
}
#endif

#endif /* KORVANTH_KORVANTH_H */
