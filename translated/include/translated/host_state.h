#pragma once
// The translated game keeps its host-side process-wide state in one record,
// created on first use and never destroyed: the section records handed to the
// runtime, the DEFLATE decoder's limits, the dropped display-list commands,
// the fatal stop's test hook, the sequence file and walked model named in
// reports, and the synthesizer's command list length. Tests put it back with
// the one reset below.

namespace korvalis::test_hooks {

// Puts the record back as at process start: the decoder's limits, the
// dropped-command count, the fatal stop hook (none), the reported sequence
// file and walked model, and the command list length (the game's default).
// The section records stay: the runtime core may still point at them until
// its own reset, and each registration writes them whole. Only while no
// game thread runs.
void reset_host_state();

} // namespace korvalis::test_hooks
