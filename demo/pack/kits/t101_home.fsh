FSH placeholder for the zorbin demo: home kit of team 101.
A real pack carries EA SHPI texture data here; the installer copies the
bytes as they are and never looks inside them.
shirt=red shorts=white socks=red row=1
shirt=red shorts=white socks=red row=2
shirt=red shorts=white socks=red row=3
shirt=red shorts=white socks=red row=4
