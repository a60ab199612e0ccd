#pragma once
// The renderer application keeps its process-wide state in one record,
// created on first use and never destroyed: the file dialogs' thread and
// backend, the test hook answering the system's choosers, the interface made
// ahead, the loaded libraries, the developer overlay's layout path, and what
// the "Game editor" window and its debugger keep across frames. Tests put it
// back with the one reset below.

namespace Ostrel::test_hooks {

// Puts the renderer application's state back as at process start: stops the
// dialog thread (as FileDialog::finish does) and forgets the backend for the
// next start and the choosers' answer; ends the interface made ahead (as
// endInterfaceAhead does); clears FileDialog::isOpen, the overlay's layout
// path, what the "Game editor" window kept, the debugger's recorder (off,
// nothing recorded, nothing expanded) and puts back the debugger's real
// pieces. The loaded libraries stay loaded: devices made through them may
// still exist. Only with no Application, overlay or dialog call alive.
void resetAppState();

} // namespace Ostrel::test_hooks
