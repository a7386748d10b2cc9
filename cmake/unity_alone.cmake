# Sources compiled on their own, outside the unity batches: their file-local
# names (helpers, fixtures, constants) clash with another file's in the same
# program or library in a way the batching does not see. A namespace named
# after the file around its own names lets it join the batches again.
set(HOCKEY_UNITY_ALONE
  # The enumerators of its unnamed namespace's Kind (PASS, SHOOT ...).
  tools/mkdata/lib/characters.cpp
  # Its tables' names (kRink ...) are another file's enumerators.
  tools/mkdata/lib/speechlines.cpp
)
