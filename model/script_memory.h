// The script memory: named parameters, strings and data sets that scripts, runs and
// shapes exchange, with the work arrays of the system-matrix and field commands.
// One memory per workspace.
#pragma once

#include "core/arrays.h"

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;

struct TSParam {
    std::string name;
    double value = 0;
};
using TSParam_Type = std::vector<TSParam>;

struct TSString {
    std::string name;
    std::string text;
};
using TSString_Type = std::vector<TSString>;

// A data set: real values, complex values and a scalar tag.
struct TSData {
    std::string name;
    TReal1DArray data;
    TComplex1DArray cdata;
    double temp = 0;
};
using TSData_Type = std::vector<TSData>;

inline constexpr std::size_t kScriptLogLimit = 100000;

struct ScriptMemory {
    // Parameters and data sets are kept ordered by falling name length (a new entry is
    // moved in front of the first shorter name); strings in insertion order.
    TSParam_Type params;
    TSString_Type strings;
    TSData_Type data;
    // Held results and work arrays of the commands.
    std::vector<TComplex1DArray> sf_data; // system-function rows
    TReal2DArray sm_data;                 // system matrix
    TComplex4DArray c4da;
    TReal2DArray r2da;
    TReal1DArray real_work;
    std::array<TField, 5> fields;
    // The script log, newest entry first (the oldest entries beyond kScriptLogLimit are
    // dropped), its "show script-cmds" switch, and a listener that sees every entry as it
    // is written (the command line prints the log this way).
    std::deque<std::string> log;
    bool show_script_cmds = false;
    std::function<void(const std::string&)> on_log;
};

// The index of the data set called `name` after the lookup rules ("&&" + parameter name
// replaced by its value formatted "00000", negatives in parentheses; every "%" removed;
// exact comparison), or -1. A value that is not whole is rounded to the nearest whole
// number, halves to the even one (2.5 gives "00002", -2.5 "(-00002)"); one that rounds
// to zero gives "00000". With `create` a missing data set is appended and moved into
// the order by falling name length, with the log lines "-> new data added [i]" and
// "-> moved new data to [i]"; without it, "error: cannot find Data [name]" is logged.
int FindData(Workspace& ws, std::string_view name, bool create);
// The index FindData (ws, name, false) gives, without its log line; -1 when there is none.
int LookUpData(const Workspace& ws, std::string_view name);
// The same for parameters ("&" removed instead of "%"); a new one has the value 0 and
// logs "-> new parameter added [i] - name" with the index it was appended at (the
// returned index is where it stands after the move).
int FindParam(Workspace& ws, std::string_view name, bool create);
// `text` with every "&&" + parameter name replaced by the parameter's value as a formula
// operand (FormulaOperand), the parameters taken in list order: the list is ordered by
// falling name length, so "&&AB" is not read as "&&A" followed by "B". What is left of
// "&&" (an unknown name) stays in the text.
std::string WithParamValues(std::string text, const TSParam_Type& params);

// The lines of the memory list.
std::vector<std::string> ListMemory(const Workspace& ws);
// Empties data sets and work arrays, then strings and parameters.
void ClearMemory(Workspace& ws);
// Inserts a line at the top of the script log when forced or "show script-cmds" is on.
void ScriptLog(Workspace& ws, const std::string& text, bool force);

} // namespace orbweave
