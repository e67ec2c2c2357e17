FSH placeholder for the zorbin demo: new home kit of team 002.
A real pack carries EA SHPI texture data here; the installer copies the
bytes as they are and never looks inside them.
shirt=green shorts=white socks=green row=1
shirt=green shorts=white socks=green row=2
shirt=green shorts=white socks=green row=3
shirt=green shorts=white socks=green row=4
