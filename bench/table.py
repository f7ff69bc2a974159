"""The comparison scripts' tables: Markdown, each column as wide as its widest cell."""


def print_table(headers, rows):
    widths = [max(len(str(x[i])) for x in list(rows) + [headers]) for i in range(len(headers))]

    def line(cells):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"

    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
