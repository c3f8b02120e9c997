// Ensemble motion: stepwise placement changes (translation, rotation and scale advance by
// fixed increments per update, optionally jumping back to the start after a number of
// steps) and motion of a CONDUCTOR distribution along its conductor's path. One step is
// made by every update_MNP of the ensemble.
#pragma once

#include <string>

namespace orbweave {

struct Workspace;

// "set speed": reads a step text of nine numbers dtx dty dtz drx dry drz dsx dsy dsz and an
// optional tenth, the reset period in steps. With fewer than nine words nothing changes;
// otherwise the text is kept as ismoving_cmd, the increments go into the placement, the
// present placement is stored as the reset target and the counter is armed with the period
// (-1 without one). A word that is not a number throws ConversionError before anything is
// stored. An index outside the list does nothing.
void set_moving_speed(Workspace& ws, int index, const std::string& text);

// One stepwise-motion step (when ismoving): the counter counts down; at 0 it is re-armed
// and the stored placement restored, otherwise every placement value advances by its
// increment. The ensemble is marked changed; nothing is rebuilt.
void motion_step(Workspace& ws, int index);

// One path-motion step (when ismoving_path): the path position advances by the path speed
// and particle i of N moves to the path fraction i/N + position. An invalid path conductor
// switches path motion off (ismoving_path false, ismoving_path_index -1).
void path_step(Workspace& ws, int index);

// "ismoving": switches stepwise motion.
void SetEnsembleMoving(Workspace& ws, int index, bool moving);

// "set speed" of the path speed box: ismoving_path_speed := text read as a real,
// ismoving_path_position := 0.
void SetPathSpeed(Workspace& ws, int index, const std::string& text);

// "moving along path [%/sample]": ismoving_path := on, but only for an ensemble with a path
// conductor; returns the state the switch is left in.
bool SetPathMoving(Workspace& ws, int index, bool on);

// "info": the summary of the step text box and the path speed box as typed, for the
// ensemble `selected` (-1 for none). Empty when there is nothing to say.
std::string movement_info(const Workspace& ws, const std::string& step_text,
                          const std::string& path_speed_text, int selected);

// "info" shown: the summary in a message box, nothing when it is empty.
void ShowMovementInfo(Workspace& ws, const std::string& step_text,
                      const std::string& path_speed_text, int selected);

} // namespace orbweave
