// kelvaron-cli: the command-line companion of kelvaron.
#include "app/Cli.h"

int main(int argc, char** argv) { return Cli::Run(argc, argv); }
