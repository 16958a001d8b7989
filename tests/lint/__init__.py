"""The linters over every tracked file of their kind."""
