/* A host written in C that links libvelmor.so and holds two brains through
 * the multi-brain interface: each loads its own script, answers through its
 * own callback (told apart by user data) and keeps its own facts. Exits 0
 * when every check holds. Usage: c_brains_test FOLDER (for its scripts). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velmor/velmor_brain.h"

static int failures;

#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                                \
    }                                                                            \
  } while (0)

struct sink {
  char text[256];
  int calls;
};

static void on_output(void *user, const char *text) {
  struct sink *s = (struct sink *)user;
  ++s->calls;
  snprintf(s->text, sizeof s->text, "%s", text);
}

static void on_diagnostic(void *user, const velmor_diagnostic *d) {
  struct sink *s = (struct sink *)user;
  ++s->calls;
  snprintf(s->text, sizeof s->text, "%s:%d", d->message, d->line);
}

static int count_objects(void *user, const velmor_object_info *info) {
  (void)info;
  ++*(int *)user;
  return 0;
}

static int write_script(const char *path, const char *name) {
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  fprintf(f,
          "Velmor 9.0 Velmor-Language File\r\n"
          "Fact {NAME} = {%s}\r\n"
          "Task {},Log This,{},{}\r\n"
          "For-Mode 0,0\r\n"
          "  Response {I am ^Fact{NAME}},Just Text,{},{}\r\n",
          name);
  return fclose(f) == 0;
}

int main(int argc, char **argv) {
  char path_a[1024], path_b[1024], buf[256];
  struct sink out_a = {{0}, 0}, out_b = {{0}, 0}, diag_a = {{0}, 0};
  velmor_brain *a, *b;
  int objects = 0;
  if (argc < 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  snprintf(path_a, sizeof path_a, "%s/c_host_a.vlf", argv[1]);
  snprintf(path_b, sizeof path_b, "%s/c_host_b.vlf", argv[1]);
  if (!write_script(path_a, "Ann") || !write_script(path_b, "Bob")) {
    fprintf(stderr, "cannot write scripts in %s\n", argv[1]);
    return 2;
  }

  CHECK(strcmp(velmor_version(), VELMOR_VERSION) == 0);
  a = velmor_new();
  b = velmor_new();
  CHECK(a != NULL && b != NULL && a != b);
  velmor_set_diagnostic_handler(a, on_diagnostic, &diag_a);
  /* Line 3 of each script is a Task line without a response. */
  CHECK(velmor_load(a, path_a) == VELMOR_ERROR_SCRIPT);
  CHECK(diag_a.calls == 1 && strcmp(diag_a.text, "No Current Response In Line 3:3") == 0);
  velmor_set_message_handler(b, NULL, NULL);
  {
    /* b's script errors go to standard error; silence them by a handler. */
    struct sink quiet = {{0}, 0};
    velmor_set_message_handler(b, on_output, &quiet);
    CHECK(velmor_load(b, path_b) == VELMOR_ERROR_SCRIPT);
    CHECK(quiet.calls == 2);
  }
  CHECK(velmor_load(a, "/no/such/file.vlf") == VELMOR_ERROR_FILE);

  velmor_set_output(a, on_output, &out_a);
  velmor_set_output(b, on_output, &out_b);
  CHECK(velmor_reply(a, "who are you", buf, sizeof buf) == 0 && buf[0] == '\0');
  CHECK(velmor_reply(b, "who are you", buf, sizeof buf) == 0);
  CHECK(out_a.calls == 1 && strcmp(out_a.text, "I am Ann") == 0);
  CHECK(out_b.calls == 1 && strcmp(out_b.text, "I am Bob") == 0);

  velmor_set_fact(a, "ONLY_A", "yes");
  CHECK(velmor_get_fact(b, "ONLY_A", buf, sizeof buf) == 1 && strcmp(buf, "#") == 0);
  CHECK(velmor_fact_count(a) == 2 && velmor_fact_count(b) == 1);

  /* Without a callback the reply comes back in the buffer, bounded. */
  velmor_set_output(b, NULL, NULL);
  CHECK(velmor_reply(b, "again", buf, 5) == 8 && strcmp(buf, "I am") == 0);
  CHECK(velmor_last_count(b) == 1);

  /* C may pass any int where an enum is asked for. */
  CHECK(velmor_set_option(a, (velmor_option)99, 1) == VELMOR_ERROR_ARGUMENT);
  CHECK(strcmp(velmor_status_text((velmor_status)99), "unknown status") == 0);

  velmor_walk(a, count_objects, &objects);
  CHECK(objects == 3); /* mode, pattern, response */

  velmor_free(a);
  velmor_free(b);
  remove(path_a);
  remove(path_b);
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
