#pragma once

// The protocol front end's start-up: binary console, the engine thread and its
// two events, then the command loop. Never returns; the process ends on END
// or at the end of the input, with exit code 0.
[[noreturn]] void ProtocolStartup();
