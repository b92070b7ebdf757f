// Replaced as the shared widgets arrive.
