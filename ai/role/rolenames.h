/*
 * Declares the role names, indexed by role id from 0 to 162.
 */
#pragma once
extern const char* const kRoleNames[163];
