/* Runs one command line in a user and mount namespace of its own in which
 * every 32-bit x86 Linux program is started through qemu-i386.
 *
 *   run-i386 QEMU_I386 COMMAND [ARG...]
 *
 * Some machines' CPUs run 64-bit user code only, so Wine's 32-bit loader, and
 * every Windows program it starts, fails with "Exec format error".  Since
 * Linux 6.7 each user namespace may mount a binfmt_misc of its own: the
 * handler registered here serves this command and its children (Wine's
 * cmd.exe and 7za.exe included) and nothing else on the machine.
 *
 * Run as root, the namespace maps every user id to itself, so that the
 * command may still switch to another user (setpriv) and file permissions
 * behave as outside; run as another user, it maps that user to root inside,
 * which the kernel allows without help. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static void die(const char *what) {
  fprintf(stderr, "run-i386: %s: %s\n", what, strerror(errno));
  exit(126);
}

static void write_file(const char *path, const char *text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  ssize_t n = write(fd, text, strlen(text));
  if (n != (ssize_t)strlen(text)) die(path);
  if (close(fd) != 0) die(path);
}

/* The ELF header of an i386 executable, and the mask of the bytes that may
 * vary (OS ABI, padding, ET_EXEC or ET_DYN), as qemu's own binfmt
 * configuration has them. */
static const char kMagic[] =
    "\\x7f\\x45\\x4c\\x46\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00";
static const char kMask[] =
    "\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\xfc\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff";

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: run-i386 QEMU_I386 COMMAND [ARG...]\n");
    return 2;
  }
  char qemu[4096];
  if (!realpath(argv[1], qemu)) die(argv[1]);

  uid_t uid = geteuid();
  gid_t gid = getegid();
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) die("pipe");
  pid_t parent = getpid();

  /* The maps of a new user namespace are written from outside it: a
   * process of the parent namespace may map every id, the namespace's own
   * process only its own one.  So a child stays behind to write them. */
  pid_t writer = fork();
  if (writer < 0) die("fork");
  if (writer == 0) {
    char byte;
    close(go[1]);
    if (read(go[0], &byte, 1) != 1) _exit(1);
    char path[64], map[64];
    if (uid == 0) {
      snprintf(map, sizeof map, "0 0 4294967295\n");
      snprintf(path, sizeof path, "/proc/%d/uid_map", (int)parent);
      write_file(path, map);
      snprintf(path, sizeof path, "/proc/%d/gid_map", (int)parent);
      write_file(path, map);
    } else {
      snprintf(path, sizeof path, "/proc/%d/setgroups", (int)parent);
      write_file(path, "deny");
      snprintf(map, sizeof map, "0 %u 1\n", (unsigned)uid);
      snprintf(path, sizeof path, "/proc/%d/uid_map", (int)parent);
      write_file(path, map);
      snprintf(map, sizeof map, "0 %u 1\n", (unsigned)gid);
      snprintf(path, sizeof path, "/proc/%d/gid_map", (int)parent);
      write_file(path, map);
    }
    _exit(0);
  }
  close(go[0]);
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) die("unshare (user namespaces must be allowed)");
  if (write(go[1], "x", 1) != 1) die("pipe");
  close(go[1]);
  int status;
  if (waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "run-i386: the user namespace's id maps could not be written\n");
    return 126;
  }
  if (uid == 0 && (setgid(0) != 0 || setuid(0) != 0)) die("setuid");

  /* A mount namespace owned by a user namespace receives the machine's
   * mounts as slaves at most, so nothing mounted here reaches the machine. */
  if (mount("binfmt_misc", "/proc/sys/fs/binfmt_misc", "binfmt_misc", MS_NOSUID | MS_NODEV | MS_NOEXEC, NULL) != 0)
    die("mounting binfmt_misc (Linux 6.7 or later is needed)");
  /* F: the interpreter is opened now, so it serves whatever user the command
   * becomes; P: the program keeps the argv[0] it was started with. */
  char rule[8192];
  snprintf(rule, sizeof rule, ":orvel-i386:M::%s:%s:%s:FP", kMagic, kMask, qemu);
  write_file("/proc/sys/fs/binfmt_misc/register", rule);

  execvp(argv[2], argv + 2);
  die(argv[2]);
}
