// Every manager global of the program, in the order of their dependencies.
