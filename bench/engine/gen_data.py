#!/usr/bin/env python3
"""Writes the engine benchmark's inputs, the same bytes for the same sizes.

orders.csv:    id,customer,amount,status,region,note   (about 1% of the notes
               are quoted fields holding commas and doubled quotes; the note is
               the last column)
customers.csv: customer_id,name,city
lines.txt:     the orders file's lines, for the pass-through
"""
import random
import sys

def main(out_dir, rows, customers):
    rng = random.Random(20)
    statuses = ["new", "paid", "shipped", "returned", "cancelled"]
    regions = ["north", "south", "east", "west", "centre", "islands"]
    with open(f"{out_dir}/customers.csv", "w", newline="") as f:
        f.write("customer_id,name,city\n")
        for c in range(1, customers + 1):
            f.write(f"{c},name{c},city{c % 997}\n")
    with open(f"{out_dir}/orders.csv", "w", newline="") as f:
        f.write("id,customer,amount,status,region,note\n")
        buf = []
        for i in range(1, rows + 1):
            cust = rng.randint(1, customers + customers // 50)  # about 2% have no customer
            amount = rng.randint(1, 100000)
            note = f'"gift, wrap ""{i % 13}"""' if rng.random() < 0.01 else f"n{i % 1000}"
            buf.append(f"{i},{cust},{amount},{statuses[i % 5]},{regions[(i * 7) % 6]},{note}\n")
            if len(buf) >= 10000:
                f.write("".join(buf))
                buf.clear()
        f.write("".join(buf))

if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
