FSH placeholder for the zorbin demo: away kit of team 101.
A real pack carries EA SHPI texture data here; the installer copies the
bytes as they are and never looks inside them.
shirt=navy shorts=navy socks=white row=1
shirt=navy shorts=navy socks=white row=2
shirt=navy shorts=navy socks=white row=3
shirt=navy shorts=navy socks=white row=4
