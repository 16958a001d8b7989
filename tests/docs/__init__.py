"""The documents' names held against the tree."""
