// The shared library holds nothing of its own: it is the folders' libraries linked whole.
