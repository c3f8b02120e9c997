#include "scripting/commands_exchange.h"

#include "core/number_format.h"
#include "io/file_sandbox.h"
#include "io/shared_memory.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/data_command_args.h"
#include "scripting/script_commands.h"

#include <string>
#include <vector>

namespace orbweave::script_cmd {

using data_args::Existing;
using data_args::IntIn;
using data_args::Refuse;
using data_args::Target;

namespace {

// Opens the block `name` (upper-cased like every script word) as `pipeline`, closing what
// the pipeline had open; stops the script with the reason when that fails.
void Reopen(ScriptRun& run, const std::string& name, int pipeline) {
    std::string why;
    if (!OpenPipeline(run.ws.mmf, name, pipeline, &why)) Refuse(run, why);
}

void NeedOpen(const ScriptRun& run, int pipeline) {
    if (!IsPipelineOpen(run.ws.mmf, pipeline))
        Refuse(run, "the block of MMF pipeline " + IntToStr(pipeline) +
                        " is not open (give its name or use \"init MMF\")");
}

} // namespace

// Sendmmf_data <%dataname> (<MMFname>) (<&&pipeline(0)>)
void Sendmmf_data(ScriptRun& run) {
    NeedArgs(run, 1);
    const TSData& d = Existing(run, 1);
    const int pipeline = static_cast<int>(IntIn(run, 3, 0, kMMFPipelines - 1, "pipeline", 0));
    RefuseInScriptSandbox(run.ws, "the shared-memory exchange (Sendmmf_data)");
    if (HasArg(run, 2)) {
        Reopen(run, run.tok[2], pipeline);
    } else {
        NeedOpen(run, pipeline);
    }
    std::int32_t& counter = run.ws.mmf.send_counter[static_cast<std::size_t>(pipeline)];
    // The counter moves only with a send that happened, so tag 1 changes with every one.
    const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
    std::string why;
    if (!SendData(run.ws.mmf, d.data, next, run.ws.settings.SR, 0, pipeline, &why))
        Refuse(run, why);
    counter = next;
    // A block holds the first kMMFMaxValues values of a longer data set.
    const std::string left_out = SentPartNote(d.name, d.data.size());
    if (!left_out.empty()) ScriptLog(run.ws, "Sendmmf_data: " + left_out, true);
}

// GetMMF_data <MMFname> <+%data> (<getdata(0/1)>) (<&&pipeline(0)>)
// Reads at once, without waiting for a new data set: a script that wants the next one
// polls with getdata 0 until MMFTAG1 changes and then reads with getdata 1.
void GetMMF_data(ScriptRun& run) {
    NeedArgs(run, 2);
    const bool getdata = IntIn(run, 3, 0, 1, "getdata", 1) == 1;
    const int pipeline = static_cast<int>(IntIn(run, 4, 0, kMMFPipelines - 1, "pipeline", 0));
    const std::string name = run.tok[1];
    RefuseInScriptSandbox(run.ws, "the shared-memory exchange (GetMMF_data)");
    Reopen(run, name, pipeline);
    TMMFHeader header;
    std::vector<double> values;
    std::string why;
    if (!ReadData(run.ws.mmf, pipeline, header, getdata ? &values : nullptr, &why))
        Refuse(run, why);
    TSData& target = Target(run, 2);
    if (getdata) target.data = std::move(values);
    SetParamValue(run.ws, "MMFSR", header.SR);
    SetParamValue(run.ws, "MMFTAG1", header.tag1);
    SetParamValue(run.ws, "MMFTAG2", header.tag2);
}

} // namespace orbweave::script_cmd
