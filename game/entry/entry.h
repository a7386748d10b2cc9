// The program's start-up and shut-down, callable from tests.
#pragma once

int hockey_main(int argc, char** argv);
