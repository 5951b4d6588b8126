#!/bin/sh
# A stand-in for kavrin-review in the browser test, with its command line, its
# progress lines and its result: the engine's score rising by 100 a position,
# and one mark, a win by fours missed at move 3 with its line 1,1 2,2 3,3.
for last; do :; done
n=$(grep -o ';[BW]\[' "$last" | wc -l)
i=0; pos=""
while [ $i -le $n ]; do
  echo "progress $i $((n + 1))" >&2
  c=black; [ $((i % 2)) = 1 ] && c=white
  pos="$pos${pos:+,}{\"ply\":$i,\"toMove\":\"$c\",\"five\":false,\"engine\":{\"score\":$((i * 100)),\"depth\":3,\"proven\":null},\"solver\":null}"
  i=$((i + 1)); sleep 0.02
done
echo "{\"tool\":\"kavrin-review\",\"games\":[{\"positions\":[$pos],\"marks\":[{\"ply\":2,\"move\":3,\"colour\":\"black\",\"kind\":\"missed\",\"text\":\"missed a win by fours in 2 (1,1)\",\"fromPly\":2,\"line\":[[1,1],[2,2],[3,3]]}]}]}"
