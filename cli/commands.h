// The commands of orbweave-cli. Each adds its subcommand with its options to the parser
// and returns it with what runs it once the arguments were parsed (command_support.h).
#pragma once

#include "cli/command_support.h"

namespace orbweave::cli {

Command AddEvalCommand(CLI::App& cli);
Command AddDemoCommand(CLI::App& cli);
Command AddTicksCommand(CLI::App& cli);
Command AddConductorCommand(CLI::App& cli);
Command AddFieldCommand(CLI::App& cli);
Command AddElectricsCommand(CLI::App& cli);
Command AddSliceCommand(CLI::App& cli);
Command AddEnsembleCommand(CLI::App& cli);
Command AddArraysCommand(CLI::App& cli);
Command AddDatasetCommand(CLI::App& cli);
Command AddRunCommand(CLI::App& cli);
Command AddSMCommand(CLI::App& cli);
Command AddSTLCommand(CLI::App& cli);
Command AddRegisterCommand(CLI::App& cli);
Command AddUnregisterCommand(CLI::App& cli);
Command AddObjCommand(CLI::App& cli);
Command AddVolumeCommand(CLI::App& cli);
Command AddRecoCommand(CLI::App& cli);

// Opens `file` as the desktop program does when it is named on its command line. The
// engine's messages about it go to standard error, each naming the file. Returns whether
// it was opened.
bool OpenFile(Session& s, const std::string& file);

} // namespace orbweave::cli
