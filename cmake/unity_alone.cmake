# Test sources compiled on their own, outside the unity batches: their file-local
# names (helpers, fixtures, constants) clash with another file's in the same
# program. A namespace named after the file around its own names lets it join
# the batches again.
set(HOCKEY_UNITY_ALONE
  game/tests/follow_picture_test.cpp
  game/tests/frontend_run_test.cpp
  game/tests/highlight_picture_test.cpp
  game/tests/overlay_picture_test.cpp
  game/tests/picture_test.cpp
  game/tests/program_test.cpp
  game/tests/replay_picture_test.cpp
  game/tests/shutdown_test.cpp
  match/tests/puck_test.cpp
)
