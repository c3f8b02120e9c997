// Error types of the engine. Every error of user input is one of these, carries the
// system's own message text, and is caught at the boundary of an action (a button, a
// script line, a command-line call) where the text is shown to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace orbweave {

// Base of all errors that end an action with a message for the user.
class OrbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that should have been a number is not one ("'0.5' is not a valid floating
// point value").
class ConversionError : public OrbError {
public:
    using OrbError::OrbError;
};

// A math fault that is not absorbed: integer division by zero, overflow, a formula
// that the validity check refused ("formula not valid").
class MathError : public OrbError {
public:
    using OrbError::OrbError;
};

// A setting or an argument outside what the operation accepts.
class InputError : public OrbError {
public:
    using OrbError::OrbError;
};

// The message for the error being handled; call it only inside a catch block at the
// boundary of an action (a tick, a button, a script line, a command-line call). An engine
// error gives its own text, a failed allocation (std::bad_alloc, or std::length_error of a
// container asked to grow beyond its limit) "not enough memory", a file-system error of the
// library "file error: PATH (CAUSE)", anything else "internal error: " and what it says.
// Nothing then escapes into the event loop.
std::string CurrentErrorText();

} // namespace orbweave
