#pragma once
// The stage program's driver: what lets a test in another process play the
// game the program runs, as a user with a controller would, and see what it
// did. It wraps the game's frame step and console clock in the code section:
//
// - the console clock counts game frames (one video frame per frame
//   stepped), so that what the game does at a frame never depends on how
//   fast the machine runs it, and a held game loses no game time;
// - it reports on standard output, with the frame, each change of the game
//   flow ("[flow] state .. pause .. phase .. sub .. screen .. item .. leaving
//   .. @frame"), of player 1's score ("[score] n @frame") and lives
//   ("[lives] n @frame");
// - it plays through an SDL virtual game controller it attaches at the first
//   frame, which the program's controller database maps like any pad. Button
//   changes are applied between two frames, and the frame only runs once
//   SDL's pump on the main thread has taken them (an event watch sees the
//   joystick's button events), so an input lands on a known frame;
// - it takes commands, one a line, on standard input:
//     "play"                 the scripted game: Start on the press-start
//                            screen once it has been shown 30 frames, one
//                            player from the main menu, shots
//                            round the circle until the chasers wanted are
//                            down (install_driver's `kills_wanted`),
//                            then standing until the lives are gone, a name
//                            typed at the name entry; "[script] done" once
//                            the front end shows again
//     "stop"                 the script lets go of its buttons until the
//                            next "play" (which goes on where it stopped)
//     "pad <button> down|up" a button of the pad held or let go (SDL's
//                            names: a, b, x, y, start, dpup, dpleft, ...)
//     "press <button>"       a button held for one frame and let go at the
//                            next frame boundary, printing "[pressed]
//                            button @frame" once let go; presses queue up
//     "hold <point>"         holds the game thread before the frame at the
//                            point ("play": the first frame of running play;
//                            "title": the press-start screen's 30th frame;
//                            "attract": the 30th frame of the attract loop
//                            after a scripted game;
//                            "score": once the frame after the one whose
//                            step first raised player 1's score has been
//                            stepped: its HUD shows that score;
//                            "now": the next frame; a number n: the first
//                            frame once n frames were stepped), printing
//                            "[held] point @frame", until "resume"; while
//                            held, a "report" or "table" is answered at
//                            once and each "press" is played out whole
//                            (down, then up) without a frame stepped, so
//                            that the frames let run after it all come
//                            after it (what the pad drives outside the
//                            game, the settings)
//     "report"               prints "[player] x <pos_x> object <address>
//                            lives <n> score <n> running <0|1> @frame" at
//                            the next frame boundary (running: in running
//                            play, where the pad moves the player)
//     "ui"                   prints at once "[ui] capturing <0|1> capture
//                            <0|1>": whether a UI context (the settings)
//                            takes the input, and whether a binding capture
//                            waits for its input
//     "lives <n>"            sets player 1's lives at the next frame
//                            boundary (printed as "[lives] n @frame")
//     "table"                prints the high-score table in guest memory at
//                            the next frame boundary (at once while held),
//                            "[table] row score name"
//   The end of standard input lets every hold go.

#include "talvex/overlays.h"

#include <vector>

namespace stage {

// Replaces the frame step and the console clock of the code section with
// the driver's and starts reading commands; the scripted game fires until
// its shots have taken `kills_wanted` chasers.
void install_driver(std::vector<func_entry>& code, int kills_wanted);

} // namespace stage
