#pragma once
// Registers the pictures compiled into the program (the static GUI library's
// resources are not registered by themselves). Safe to call more than once.
void initToolResources();
