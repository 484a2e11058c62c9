// Pieces of the platform layer shared by both targets.
