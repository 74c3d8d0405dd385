/*
 * Function-local statics create each hook set, empty, on its first use.
 */
#include "lib/command_hooks.h"

namespace app {

CommandHooks& command_hooks() {
  static CommandHooks hooks;
  return hooks;
}

EventHooks& event_hooks() {
  static EventHooks hooks;
  return hooks;
}

}  // namespace app
