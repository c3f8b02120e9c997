// The desktop program's command line as `orbweave --help` prints it (the manual page is
// made from this text at build time).
#pragma once

namespace orbweave::gui {

// The raw string keeps the line breaks, the indentation and the quotes around "Slice" and
// "generate data set" exactly as written, so the text is printed as it stands here. The option
// descriptions line up by spaces at a fixed column, and an edit must keep that column by hand. The
// text starts with "usage:" directly after the opening delimiter and ends with a newline before
// the closing one, so printing it needs no extra line break.
inline constexpr const char* kProgramHelp =
    R"(usage: orbweave [--demo] [--generate-data] [--script SCRIPT.orbs] [--tab NAME]
                [--screenshot FILE.png] [FILE]
       orbweave --help | --version

The desktop program: coils, their magnetic field, magnetic nanoparticles, receive
signals and system matrices in one window.

  FILE                       open a project (.orb5), a conductor list (.cnl) or a
                             script (.orbs, into the first script slot) once the
                             window is shown
  --demo                     start with the demo scanner: a |B| slice, an arrow
                             array, a receive coil and particles
  --generate-data            then run 400 simulation samples and "generate data set"
                             for the first used receive coil, both previews on
  --script SCRIPT.orbs       load the script into the slot "script1" and run it
  --tab NAME                 show the main tab of that caption ("Slice", "MFA", ...)
                             once the start is done
  --screenshot FILE.png      once everything is drawn, write a picture of the window
                             (and FILE_TITLE.png of every tool window) and quit
  --help                     this text
  --version                  the program's version

The window's size and position and the working folders are kept between runs. Textures
and icons come from share/orbweave beside an installed program's bin folder; a program
in a build folder uses the checkout's Images/ and icons/, or the build's own copies.
The command-line program orbweave-cli runs the same engine without a window.
)";

} // namespace orbweave::gui
