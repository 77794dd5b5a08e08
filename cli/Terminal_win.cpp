#include "cli/Terminal.h"

#include <io.h>
#include <stdio.h>

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
