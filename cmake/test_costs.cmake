# The tests that take longest under the sanitizers (seconds on one core of a
# loaded machine, set cost_<test>). CTest starts them first, so that two cores
# are not left with one long test at the end. A new picture or whole-match
# test adds its line here, and says its cost in the note that brings it.
set(cost_CharPicture.DrawingAndFramesPerTickLeaveTheMatchAlone 100)
