// Sources are added per area in CMakeLists.txt.
