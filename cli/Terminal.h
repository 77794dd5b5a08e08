#pragma once

// Whether standard input is a terminal someone can answer on.
bool StdinIsTerminal();
