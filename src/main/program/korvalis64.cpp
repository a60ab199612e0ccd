// The program: the game's entry table and code through the program entry.
#include "program/program.h"
#include "shell/game_code.h"
#include "translated/game.h"

int main(int argc, char** argv) {
    const talvex::GameEntry games[] = {korvalis::game_entry()};
    const shell::GameDefinition game {games, [] { shell::register_game_code(); }};
    return shell::run_program(argc, argv, game);
}
