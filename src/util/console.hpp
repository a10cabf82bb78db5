#pragma once

namespace corvane_ai::util {

// Whether `fd` is a terminal that understands escape sequences: any terminal
// on Unix; on Windows a console with virtual-terminal processing on (never
// the NUL device, which the C runtime also calls a terminal).
bool is_terminal(int fd);

// The width in columns of the terminal at `fd`, 0 when unknown.
unsigned terminal_columns(int fd);

// Windows: standard streams in binary mode (no CRLF translation), console
// output in UTF-8 whatever the console's code page, and virtual-terminal
// processing switched on where the console has it. Elsewhere nothing.
void prepare_console();

}  // namespace corvane_ai::util
