// implemented in the shell work
