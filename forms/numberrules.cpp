// implemented in the number-rules work
