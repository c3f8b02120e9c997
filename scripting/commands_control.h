// Script commands of the language itself: memory (parameters, strings), flow control,
// calling scripts, listing, waiting and progress, and loading a project.
#pragma once

#include "scripting/script_runner.h"

namespace orbweave::script_cmd {

void clear_all(ScriptRun& run);
void param(ScriptRun& run);
void clear_param(ScriptRun& run);
void string(ScriptRun& run);
void string2(ScriptRun& run);
void string3(ScriptRun& run);
void clear_string(ScriptRun& run);
void loop(ScriptRun& run);
void endloop(ScriptRun& run);
void repeat(ScriptRun& run);
void until(ScriptRun& run);
void break_(ScriptRun& run);
void if_(ScriptRun& run);
void elseif(ScriptRun& run);
void endif(ScriptRun& run);
void interface_section(ScriptRun& run);
void endinterface(ScriptRun& run);
void exec(ScriptRun& run);
void show_param(ScriptRun& run);
void show_stringlist(ScriptRun& run);
void show_paramlist(ScriptRun& run);
void show_datalist(ScriptRun& run);
void sleep(ScriptRun& run);
void interrupt(ScriptRun& run);
void Load_project(ScriptRun& run);
void Progress(ScriptRun& run);
void activate_timer(ScriptRun& run);

} // namespace orbweave::script_cmd
