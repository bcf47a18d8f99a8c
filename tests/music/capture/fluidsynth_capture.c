/* A stand-in for libfluidsynth.so.3 that the sound test puts first on the
   native program's library path.  Every function the program uses goes on
   to the real library (FLUID_CAPTURE_REAL), so the music sounds as it would
   without it; the synthesizer's messages are also written to
   FLUID_CAPTURE_LOG, one a line: milliseconds on the monotonic clock, then
   "short" and the message (status | data1 << 8 | data2 << 16) in hex, or
   "silence" for every channel stopped at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void* real;
static FILE* log_file;

__attribute__((constructor)) static void open_capture(void) {
  const char* path = getenv("FLUID_CAPTURE_REAL");
  const char* log_path = getenv("FLUID_CAPTURE_LOG");
  real = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
  if (!real) {
    fprintf(stderr, "fluidsynth capture: cannot load the real library %s\n", path ? path : "(FLUID_CAPTURE_REAL unset)");
    abort();
  }
  log_file = log_path ? fopen(log_path, "w") : NULL;
  /* Written out at the end: no file system call on the program's clock thread. */
  if (log_file) setvbuf(log_file, NULL, _IOFBF, 1 << 22);
}

__attribute__((destructor)) static void close_capture(void) {
  if (log_file) fflush(log_file);
}

static void note(const char* kind, unsigned message) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (log_file) fprintf(log_file, "%.3f %s %06x\n", now.tv_sec * 1e3 + now.tv_nsec / 1e6, kind, message);
}

static void* real_function(const char* name) {
  void* function = dlsym(real, name);
  if (!function) {
    fprintf(stderr, "fluidsynth capture: the real library has no %s\n", name);
    abort();
  }
  return function;
}

#define FORWARD(type, name, params, args)        \
  type name params {                             \
    static type(*f) params;                      \
    if (!f) f = (type(*) params)real_function(#name); \
    return f args;                               \
  }

typedef void (*log_function)(int, const char*, void*);
FORWARD(log_function, fluid_set_log_function, (int level, log_function fun, void* data), (level, fun, data))
FORWARD(void*, new_fluid_settings, (void), ())
FORWARD(void, delete_fluid_settings, (void* settings), (settings))
FORWARD(int, fluid_settings_setstr, (void* settings, const char* name, const char* value), (settings, name, value))
FORWARD(void*, new_fluid_synth, (void* settings), (settings))
FORWARD(void, delete_fluid_synth, (void* synth), (synth))
FORWARD(int, fluid_synth_sfload, (void* synth, const char* file, int reset), (synth, file, reset))
FORWARD(void*, new_fluid_audio_driver, (void* settings, void* synth), (settings, synth))
FORWARD(void, delete_fluid_audio_driver, (void* driver), (driver))

#define MESSAGE(name, params, args, word)   \
  int name params {                          \
    static int(*f) params;                   \
    if (!f) f = (int(*) params)real_function(#name); \
    note("short", word);                     \
    return f args;                           \
  }

MESSAGE(fluid_synth_noteon, (void* s, int ch, int key, int vel), (s, ch, key, vel), 0x90u | ch | key << 8 | vel << 16)
MESSAGE(fluid_synth_noteoff, (void* s, int ch, int key), (s, ch, key), 0x80u | ch | key << 8)
MESSAGE(fluid_synth_key_pressure, (void* s, int ch, int key, int val), (s, ch, key, val), 0xA0u | ch | key << 8 | val << 16)
MESSAGE(fluid_synth_cc, (void* s, int ch, int num, int val), (s, ch, num, val), 0xB0u | ch | num << 8 | val << 16)
MESSAGE(fluid_synth_program_change, (void* s, int ch, int prog), (s, ch, prog), 0xC0u | ch | prog << 8)
MESSAGE(fluid_synth_channel_pressure, (void* s, int ch, int val), (s, ch, val), 0xD0u | ch | val << 8)
MESSAGE(fluid_synth_pitch_bend, (void* s, int ch, int val), (s, ch, val), 0xE0u | ch | (val & 0x7F) << 8 | (val >> 7) << 16)

int fluid_synth_all_sounds_off(void* s, int ch) {
  static int (*f)(void*, int);
  if (!f) f = (int (*)(void*, int))real_function("fluid_synth_all_sounds_off");
  note("silence", 0);
  return f(s, ch);
}
