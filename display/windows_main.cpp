// The program's entry on Windows. It is a windowed program without a console (-mwindows):
// Windows starts it at SDL2main's WinMain, which turns the command line into UTF-8 and calls
// SDL_main, the name SDL_main.h gives the main below. That runs the program's own entry
// (app/main.cpp), built under the name ProgramMain for Windows (app/CMakeLists.txt).
#include <SDL_main.h>

int ProgramMain();

int main(int /*argc*/, char* /*argv*/[]) { return ProgramMain(); }
