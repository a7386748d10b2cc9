# Test sources compiled on their own, outside the unity batches: their file-local
# names (helpers, fixtures, constants) clash with another file's in the same
# program. A namespace named after the file around its own names lets it join
# the batches again.
set(HOCKEY_UNITY_ALONE
)
