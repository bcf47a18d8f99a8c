/* A stand-in for libfluidsynth.so.3 that the sound test puts first on the
   native program's library path: a synthesizer that misbehaves.  It starts
   at once with any SoundFont and audio driver, sounds nothing, and its
   note-on never returns.  Like the real library it speaks on standard error
   unless told not to: loading the SoundFont logs an error through its own
   log functions (to standard error until the program sets them) and a
   CRITICAL through the GLib it links, as a damaged SoundFont makes the real
   one do.  When FAKE_FLUID_STUCK names a file, the first note-on that gets
   stuck creates it. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef void (*log_function)(int level, const char* message, void* data);
/* GLib's, declared here: the build needs no GLib headers. */
void g_log(const char* domain, int level, const char* format, ...);
#define G_LOG_LEVEL_CRITICAL (1 << 3)

enum { LEVELS = 5, FLUID_ERR = 1 };

static void to_stderr(int level, const char* message, void* data) {
  (void)data;
  fprintf(stderr, "fluidsynth: level %d: %s\n", level, message);
}

static log_function loggers[LEVELS] = {to_stderr, to_stderr, to_stderr, to_stderr, to_stderr};
static void* logger_data[LEVELS];
static char token;

log_function fluid_set_log_function(int level, log_function fun, void* data) {
  if (level < 0 || level >= LEVELS) return NULL;
  log_function old = loggers[level];
  loggers[level] = fun;
  logger_data[level] = data;
  return old;
}

void* new_fluid_settings(void) { return &token; }
void delete_fluid_settings(void* settings) { (void)settings; }
int fluid_settings_setstr(void* settings, const char* name, const char* value) {
  (void)settings, (void)name, (void)value;
  return 0;
}
void* new_fluid_synth(void* settings) { return settings; }
void delete_fluid_synth(void* synth) { (void)synth; }

int fluid_synth_sfload(void* synth, const char* file, int reset) {
  (void)synth, (void)reset;
  if (loggers[FLUID_ERR]) loggers[FLUID_ERR](FLUID_ERR, "fake: not a SoundFont", logger_data[FLUID_ERR]);
  g_log(NULL, G_LOG_LEVEL_CRITICAL, "fake: assertion on %s failed", file);
  return 1;
}

void* new_fluid_audio_driver(void* settings, void* synth) {
  (void)settings;
  return synth;
}
void delete_fluid_audio_driver(void* driver) { (void)driver; }

int fluid_synth_noteon(void* synth, int channel, int key, int velocity) {
  (void)synth, (void)channel, (void)key, (void)velocity;
  const char* mark = getenv("FAKE_FLUID_STUCK");
  if (mark) close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  for (;;) pause();
}

int fluid_synth_noteoff(void* s, int ch, int key) { return (void)s, (void)ch, (void)key, 0; }
int fluid_synth_key_pressure(void* s, int ch, int key, int val) { return (void)s, (void)ch, (void)key, (void)val, 0; }
int fluid_synth_cc(void* s, int ch, int num, int val) { return (void)s, (void)ch, (void)num, (void)val, 0; }
int fluid_synth_program_change(void* s, int ch, int prog) { return (void)s, (void)ch, (void)prog, 0; }
int fluid_synth_channel_pressure(void* s, int ch, int val) { return (void)s, (void)ch, (void)val, 0; }
int fluid_synth_pitch_bend(void* s, int ch, int val) { return (void)s, (void)ch, (void)val, 0; }
int fluid_synth_all_sounds_off(void* s, int ch) { return (void)s, (void)ch, 0; }
