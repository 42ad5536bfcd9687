/* The shared library is the engine archive linked whole; this unit only
 * gives the target a source of its own. */
__attribute__((visibility("hidden"))) int zandavor_shared_library_anchor_ = 0;
