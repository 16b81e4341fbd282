// The pack commands of gamecore-tool built with the pack library alone: this program links only
// gamecore_tool_pack and gamecore_zpack, so an engine dependency creeping into either fails the
// build. It runs the pack command it is given (the test creates a pack with it).
int runPackCommand(int argc, char** argv);   // tools/pack_command.cpp

int main(int argc, char** argv) { return runPackCommand(argc - 1, argv + 1); }
